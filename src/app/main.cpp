// Kelvari: sets the computer's clock from a TIME-protocol server (RFC 868).
// The entry point only wires the libraries together.

#include "KV_FL.h"
#include "KV_Var.h"
#include "ToolsDate.h"
#include "ToolsFiles.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The service layer's globals come first: language, then the optional local variables.
    InitLanguageIndex();
    LoadLocalVariables();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelvari");
    QApplication::setApplicationDisplayName("Kelvari");

    TFL window(QApplication::arguments().mid(1));
    if (!TrayMode)
        window.show();
    return QApplication::exec();
}
