#pragma once
#include <QString>

// Text for the user's terminal (--help, --version).
//
// On Linux it goes to standard output. A Windows GUI program has no console of its own: the text
// goes to standard output when it is redirected (a file, a pipe, Wine started from a shell), else
// to the console of the program that started it (cmd.exe, PowerShell); false when there is
// neither (started from Explorer or a shortcut), so that the caller shows the text in a window.
namespace ConsoleOutput {

bool write(const QString &text);

} // namespace ConsoleOutput
