// The base of the progress rules that give at most one message per second of position and may end the
// encoder's input early (the Ogg codec's limited AAC conversion; the generic converter's per mille, which
// never does): a message goes only when the position's second is not that of the previous progress event
// (0 before the first), and an abort event after the input was ended counts as complete.
#pragma once

#include "codecs/dshow/GraphProgress.h"

class CEndOfInputProgress : public CGraphProgress {
public:
    // `control` is the encoder's, required once a rule ends the input.
    CEndOfInputProgress(GraphMessages messages, IEncoderControl* control)
        : CGraphProgress(messages), m_pControl(control) {}

    HRESULT OnPosition(DWORD positionMs, ProgressStep* step) final;
    bool AbortCountsAsComplete() const final { return m_bInputEnded; }

protected:
    // What a progress event at `seconds` gives.
    struct Decision {
        bool report = false;  // a message, when the second is a new one
        WPARAM wParam = 0;
        LPARAM lParam = 0;
        bool endInput = false;
    };
    virtual Decision Decide(DWORD seconds) = 0;

private:
    IEncoderControl* m_pControl;
    DWORD m_dwLastSeconds = 0;
    bool m_bInputEnded = false;
};
