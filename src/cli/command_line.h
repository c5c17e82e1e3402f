#pragma once

#include <cstdio>

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace vistrel {

// Exit statuses of vistrel-cli.
enum ExitStatus {
    kExitOk = 0,
    kExitRefused = 1, // a step refused with a message; a batch file not read
    kExitFailure = 2, // bad arguments, unreadable input, unwritable output
};

// Runs vistrel-cli with its arguments (the program name excluded), writing
// results to out and messages to err. Returns the exit status.
int runCommandLine(const QStringList& args, std::FILE* out, std::FILE* err);
// The same with the arguments' own bytes, as main receives them: an
// argument no text holds exactly is refused with a message naming it.
int runCommandLine(const QList<QByteArray>& args, std::FILE* out, std::FILE* err);

} // namespace vistrel
