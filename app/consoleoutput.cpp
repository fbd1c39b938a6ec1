#include "app/consoleoutput.h"

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QTextStream>
#include <cstdio>
#endif

namespace ConsoleOutput {

bool write(const QString &text)
{
#ifdef Q_OS_WIN
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) == FILE_TYPE_UNKNOWN) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS))
            return false;
        out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE)
            return false;
    }
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) // a console shows UTF-16 as it is, whatever its code page
        return WriteConsoleW(out, reinterpret_cast<const wchar_t *>(text.utf16()), DWORD(text.size()), &written,
                             nullptr);
    const QByteArray bytes = text.toUtf8();
    return WriteFile(out, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
#else
    QTextStream out(stdout);
    out.setCodec("UTF-8"); // the texts are Russian, whatever the terminal's locale says (LANG=C too)
    out << text;
    out.flush();
    return true;
#endif
}

} // namespace ConsoleOutput
