// Where text crosses between the widgets and the rest of the program. The program's text is a
// byte string in Windows-1252, and multi-line boxes give and take it with lines joined by CR LF;
// Qt holds UTF-16 with bare LF. Every conversion between the two happens here.
#pragma once

#include <string>
#include <string_view>

class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QString;

// Windows-1252 bytes of the text, line breaks (LF, CR LF, lone CR, U+2028, U+2029) written as
// CR LF. A character that Windows-1252 cannot hold becomes one "?" (a surrogate pair included).
std::string ToAnsi(const QString& text);

// The text of Windows-1252 bytes, every CR LF, lone CR and lone LF read as one LF. The five
// bytes that Windows-1252 leaves unassigned stand for the control characters of the same value.
QString FromAnsi(std::string_view text);

// The whole text of a box as the program sees it, and setting it whole.
std::string GetText(const QPlainTextEdit& box);
void SetText(QPlainTextEdit& box, std::string_view text);
std::string GetText(const QLineEdit& box);
void SetText(QLineEdit& box, std::string_view text);

// List boxes: one line of text an item; AddItem appends a new last line.
void AddItem(QListWidget& list, std::string_view text);
std::string GetItem(const QListWidget& list, int index);
