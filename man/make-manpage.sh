#!/usr/bin/env bash
# Writes the manual page sonvey(1) from the program's own help texts: `sonvey --help` and
# `sonvey COMMAND --help` for every command it lists. Usage: make-manpage.sh PROGRAM OUT
set -euo pipefail
program="$1"
out="$2"
version="$("$program" --version | awk '{print $2}')"
# Escapes a line for roff: backslashes, and a leading dot or quote.
esc() { sed -e 's/\\/\\e/g' -e 's/^\([.'"'"']\)/\\\&\1/' -e 's/-/\\-/g'; }
commands=$("$program" --help | awk '/^commands:/{on=1; next} /^$/{on=0} on && /^  [a-z]/{print $1}')
{
    echo ".TH SONVEY 1 \"\" \"sonvey $version\" \"User Commands\""
    echo ".SH NAME"
    echo "sonvey \\- describe, decode, convert, resample and draw audio files"
    echo ".SH SYNOPSIS"
    echo ".B sonvey"
    echo ".I COMMAND"
    echo "[\\fIOPTIONS\\fR] \\fIARGUMENTS\\fR"
    echo ".SH DESCRIPTION"
    echo ".nf"
    "$program" --help | esc
    echo ".fi"
    echo ".SH COMMANDS"
    for c in $commands; do
        echo ".SS $c"
        echo ".nf"
        "$program" "$c" --help | esc
        echo ".fi"
    done
    echo ".SH SIGNALS"
    echo "SIGINT (Ctrl\\-C) and SIGTERM stop the running command: its temporary files are removed, an existing"
    echo "output is left as it was, and the exit status is 130 or 143. A second signal ends the program at once."
    echo "A signal that comes after the output was put in place stops nothing: the exit status is the command's"
    echo "own, and a note says that the output is complete."
    echo "A reader of standard output (OUT \\-) that closes it early, as head \\-c 1000 does, stops the command the"
    echo "same way: its temporary files are removed and the exit status is 0 (no SIGPIPE death, no 141)."
    echo ".SH ENVIRONMENT"
    echo ".TP"
    echo ".B SONVEY_KERNELS"
    echo "The instruction set of the sample\\-rate converter's inner loops: \\fBgeneric\\fR, \\fBavx2\\fR, \\fBavx2\\-wide\\fR"
    echo "(AVX2 with a double\\-precision convolution) or \\fBavx512\\fR. Unset, the widest set the processor runs"
    echo "is used. A name of no set, or a set the processor cannot run, is refused with a message on standard error,"
    echo "and the automatic choice is used. The sets differ in the last bits of some samples."
    echo ".TP"
    echo ".B SONVEY_SHARD_COUNT"
    echo "The number of workers of a sharded batch (\\fBconvert \\-\\-shard auto\\fR) where the batch engine gives only"
    echo "the worker's index: \\fBJOB_COMPLETION_INDEX\\fR of a Kubernetes Indexed Job, \\fBPARALLEL_SEQ\\fR of GNU parallel."
    echo "\\fB\\-\\-shard auto/N\\fR gives it too; both given must agree. A Slurm job array gives both itself"
    echo "(\\fBSLURM_ARRAY_TASK_ID\\fR, \\fBSLURM_ARRAY_TASK_MIN\\fR, \\fBSLURM_ARRAY_TASK_COUNT\\fR or \\fBSLURM_ARRAY_TASK_MAX\\fR)."
    echo ".SH LICENSE"
    echo "GPL\\-2.0\\-or\\-later."
} > "$out"
