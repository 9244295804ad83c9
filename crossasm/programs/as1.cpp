// as1: the 6801 cross-assembler (6803 too).
#include "crossasm/m6800.h"

int main(int argc, char** argv) { return crossasm::Main(crossasm::M6801Family(), argc, argv); }
