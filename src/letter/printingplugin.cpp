// The printing library's entry: the functions of printing.cpp as the program calls them.
#include "printingplugin.h"

const letter::plugin::Functions* rbw_printing_functions()
{
    static const letter::plugin::Functions functions{
        letter::plugin::version,
        &letter::currentPrinterDC,
        &letter::print,
        &letter::writeLetterPdf,
    };
    return &functions;
}
