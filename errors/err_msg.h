// The coded error log.
#pragma once

#define MSG_FILE_NAME "../errmsg.txt"
#define ERR_FILE_NAME "errors.log"

// Looks `errcode` up in the message catalogue and appends one line to the
// error log, naming the current source position.  `localmsg` may be null.
// Returns 0.
int ErrorMsg(int errcode, const char *localmsg);
