// as0: the 6800 cross-assembler (6802 and 6808 too).
#include "crossasm/m6800.h"

int main(int argc, char** argv) { return crossasm::Main(crossasm::M6800Family(), argc, argv); }
