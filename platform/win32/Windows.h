// The Windows services of this platform, in one include.
#pragma once

#include "platform/win32/CString.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Library.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/RuntimeClass.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Text.h"
#include "platform/win32/WinTypes.h"
#include "platform/win32/Window.h"
