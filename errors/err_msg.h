// The coded error log.
#pragma once

#define MSG_FILE_NAME "../errmsg.txt"
#define ERR_FILE_NAME "errors.log"

// Looks `errcode` up in the message catalogue and appends one line to the
// error log, naming the current source position.  `localmsg` may be null.
// Returns 0.  A catalogue or log that can't be opened, read or written doesn't
// end the run: instead of the log line, one line on the error stream says why.
int ErrorMsg(int errcode, const char *localmsg);
