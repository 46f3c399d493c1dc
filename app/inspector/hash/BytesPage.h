// The Bytes page: the bytes the Hash page really hashes.
#pragma once

#include <QString>

#include <cstddef>

class QWidget;
class TPageContext;

QWidget* CreateBytesPage(TPageContext& context);

// The page's first line: whether Edit1 shows the digest (algorithm "MD5" or "SHA-1") of the bytes,
// and whether any character was lost on the way to them.
QString BytesVerdictText(const QString& algorithm, std::size_t bytes, bool edit1Shows,
                         std::size_t replaced);
