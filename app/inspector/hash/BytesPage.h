// The Bytes page: the bytes the Hash page really hashes.
#pragma once

class QWidget;
class TPageContext;

QWidget* CreateBytesPage(TPageContext& context);
