#pragma once

class QFList;

/**
 * The names of the notes as the current locale spells them: its "ToneTitles" list ("C", "C#",
 * "Db", "D", ... in the order WBToneScale::getNoteNameForStep reads them), looked up on the
 * first call that finds one and kept for the process. Without a list it raises the fatal error
 * "Tone titles not defined." and, when that returns, answers null. The answer is retained for
 * the caller, who releases it. Thread: the user-interface thread.
 */
QFList* TRGetToneTitles();
