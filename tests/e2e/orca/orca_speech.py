#!/usr/bin/python3
"""Runs Orca, the screen reader, in this process and writes down everything it says.

    orca_speech.py LOG_FILE

Each utterance goes to LOG_FILE as one line the moment Orca hands it to its speech server,
flushed, so that a test can wait for a phrase instead of waiting a while. Orca's own debug file is
written in blocks and only tells what was said long after it was said.

Orca runs with the settings of a new user (its preferences under $HOME, which the test makes
afresh) and its speech goes to whatever speech server the environment points at. The process does
not call itself "orca": /usr/bin/orca refuses to start next to, or with --replace kills, every
process of that name of the same user, and a test must never meet, nor be met by, a screen reader
that somebody else started.
"""

import ctypes
import os
import sys

PROCESS_NAME = b"nodvane-orca"


def name_process():
    # PR_SET_NAME: what pgrep and ps show, so that "pgrep -x orca" never finds this process.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(15, ctypes.c_char_p(PROCESS_NAME), 0, 0, 0)


def one_line(text):
    return " ".join(str(text).split())


def record_speech(log_path):
    """Wraps the three ways Orca speaks: a string, a key echo and a single character."""
    from orca import speech

    log = open(log_path, "a", encoding="utf-8", buffering=1)

    def write(text):
        line = one_line(text)
        if line:
            log.write(line + "\n")
            log.flush()

    spoken = speech._speak

    def speak(text, acss, interrupt):
        write(text)
        return spoken(text, acss, interrupt)

    key_echo = speech.speakKeyEvent

    def speak_key(event, acss=None):
        if not speech.settings.silenceSpeech:
            write("%s %s" % (event.getKeyName(), event.getLockingStateString()))
        return key_echo(event, acss)

    character = speech.speakCharacter

    def speak_character(text, acss=None):
        if not speech.settings.silenceSpeech:
            write(text)
        return character(text, acss)

    # speak() reaches _speak through the module's globals, and the rest of Orca calls the module's
    # attributes, so replacing them here catches every utterance.
    speech._speak = speak
    speech.speakKeyEvent = speak_key
    speech.speakCharacter = speak_character


def main():
    if len(sys.argv) != 2:
        print("usage: orca_speech.py LOG_FILE", file=sys.stderr)
        return 2
    name_process()
    sys.argv[0] = PROCESS_NAME.decode()

    from orca import orca

    manager = orca.getSettingsManager()
    if not manager:
        print("orca_speech.py: Orca has no settings manager", file=sys.stderr)
        return 1
    # Stopped by a signal, Orca would take leave of the desktop and of its speech server, which
    # can hang when those are going away too; this Orca keeps nothing, so it simply ends.
    def end_on_signal(signum, frame):
        os._exit(0)

    orca.shutdownOnSignal = end_on_signal
    manager.activate(None, {})
    sys.path.insert(0, manager.getPrefsDir())
    record_speech(sys.argv[1])
    return orca.main()


if __name__ == "__main__":
    sys.exit(main())
