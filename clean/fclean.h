// Source completion before the scan, and the translate-off filter after it.
#pragma once

// Puts a completed copy of the source (its text and one more line end) in
// the place of `yyin`, closing the source.  Returns 0.
int AppendNewLine(void);

// Copies `yyin` from its start to `yyout`, leaving out translate-off regions.
// Returns 0, or -1 when there is no input stream.
int RemoveVorumComments(void);
