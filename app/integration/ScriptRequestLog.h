#pragma once

class Error;

// A script command's failed request in the log, as text followed by the error's description ("Error hanging up
// call: ..."). The server's fault answer is its reply to what the script asked (a call or fax id it does not know, a
// number it refuses): a normal event, logged at info level. No answer, a time-out or an error stanza is logged at
// error level.
void logScriptRequestFailure(const char *text, const Error &error);
