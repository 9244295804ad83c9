// as9: the 6809 cross-assembler.
#include "crossasm/m6809.h"

int main(int argc, char** argv) { return crossasm::Main(crossasm::M6809Family(), argc, argv); }
