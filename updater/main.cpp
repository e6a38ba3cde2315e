// kmxtum: the program the user starts. Brings the installation up to date from the dealer's update
// server, then starts the installed program with "-KMXUM" and ends.
#include "DebugLog.h"
#include "TfrmUpdateClient.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString folder = QString::fromStdString(kmx::GetAppPath());
    QString icon = folder + QStringLiteral("/kmx.ico");
    if (QFileInfo::exists(icon)) {
        QApplication::setWindowIcon(QIcon(icon));
    }
    kmx::TfrmUpdateClient form(folder);
    form.show();
    return app.exec();
}
