// The program's entry: runs the application object in the window toolkit.

#include <cstdio>

#include "WDruvoApp.h"

CWDruvoApp theApp;

int main(int argc, char** argv)
{
    const ui::AppRunResult run = ui::AfxWinMain(argc, argv);
    if (!run.displayAvailable) {
        std::fputs("Kelvo File Converter needs a graphical display: none could be opened (is DISPLAY set?).\n",
                   stderr);
        return 1;
    }
    return run.exitCode;
}
