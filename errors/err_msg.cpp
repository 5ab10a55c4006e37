// The coded error log: looks a code up in the message catalogue and appends
// one line naming it and the current source position to the error log.
#include "errors/err_msg.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "convert/decimal.h"
#include "passes/passes.h"
#include "platform/message_form.h"
#include "platform/textio.h"

namespace {

constexpr size_t kLineSize = 16384;
// One read fills at most this much, its terminating zero included, so a
// longer catalogue line comes in pieces that are examined as lines of their own.
constexpr size_t kPieceCap = kLineSize - 1;

// The letters that begin a text; spelled out so that neither the locale nor
// bytes above 127 change what they match.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads the code that opens a catalogue entry, as "%d" would: a code beyond
// the int range sticks at the nearest bound, so it can only ever match
// INT_MAX or INT_MIN and never some wrapped-around value.
bool ParseCode(std::string_view s, int &code) { return ReadDecimal(s, &code); }

// The entry's text: from its first letter to the line end, or to the end of
// the piece when the line goes on in the next one.  No letter, no text.
std::string_view TextOf(std::string_view piece) {
  size_t start = 0;
  while (start < piece.size() && !IsLetter(piece[start])) ++start;
  std::string_view text = piece.substr(start);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text;
}

// Not being able to log an error must not end the run: say so once and go on.
void CannotLog(int errcode, const char *what, const char *file, int err) {
  fflush(stdout);  // keep the console's order when both go to one screen
  char message[1024];
  snprintf(message, sizeof message, "cannot log error %d: %s %s: %s", errcode, what, file, strerror(err ? err : EIO));
  WriteErrorLine("error-log-failed", message);
}

}  // namespace

int ErrorMsg(int errcode, const char *localmsg) {
  text_stream *msgfile = OpenTextStream(MSG_FILE_NAME, "rt");
  if (!msgfile) {
    CannotLog(errcode, "cannot open", MSG_FILE_NAME, errno);
    return 0;
  }
  text_stream *errfile = OpenTextStream(ERR_FILE_NAME, "at");
  if (!errfile) errfile = OpenTextStream(ERR_FILE_NAME, "wt");
  if (!errfile) {
    int err = errno;
    CloseTextStream(msgfile);
    CannotLog(errcode, "cannot open", ERR_FILE_NAME, err);
    return 0;
  }

  char line[kLineSize];
  bool found = false;
  std::string_view msg;
  while (ReadPiece(msgfile, line, kPieceCap) > 0) {
    // A NUL byte ends the line here, just as it would end the text when the
    // log line is formatted; what follows it in the piece is never looked at.
    std::string_view piece(line, strlen(line));
    int code;
    if (ParseCode(piece, code) && code == errcode) {
      found = true;
      msg = TextOf(piece);
      break;
    }
  }
  // A catalogue that breaks off while being read can't tell that the code is
  // unknown, so that is reported like a catalogue that can't be opened.
  bool read_failed = !found && StreamError(msgfile);
  int read_err = StreamError(msgfile);
  CloseTextStream(msgfile);
  if (read_failed) {
    CloseTextStream(errfile);
    CannotLog(errcode, "cannot read", MSG_FILE_NAME, read_err);
    return 0;
  }

  // The name is meant to be zero-terminated, but its field bounds it anyway.
  const int name_len = static_cast<int>(strnlen(input_file_info.name, sizeof input_file_info.name));
  const char *name = input_file_info.name;
  const int msg_len = static_cast<int>(msg.size());
  int written;
  if (!found)
    written = WriteFormatted(errfile, "%d %s file: <%.*s> line <%d>\n", errcode, localmsg ? localmsg : "Unknown error",
                             name_len, name, input_file_info.line);
  else if (!localmsg)
    written = WriteFormatted(errfile, "%d %.*s file: <%.*s> line <%d>\n", errcode, msg_len, msg.data(), name_len, name,
                             input_file_info.line);
  else
    written = WriteFormatted(errfile, "%d %.*s %s file: <%.*s> line <%d>\n", errcode, msg_len, msg.data(), localmsg,
                             name_len, name, input_file_info.line);

  // A full disk may show up in the write or in the close; the first failure
  // is the one worth naming.
  const int write_err = CloseTextStream(errfile);
  const bool write_failed = written != 0 || write_err != 0;
  if (write_failed) CannotLog(errcode, "cannot write", ERR_FILE_NAME, write_err);
  return 0;
}
