/*
 * Hands the arguments to MetronomeMain::main and exits with its result.
 */
#include "app/MetronomeMain.h"

int main(int argc, char* argv[])
{
    return tavvik::MetronomeMain::main(argc, argv);
}
