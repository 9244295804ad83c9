// as5: the 6805 cross-assembler (146805 and 68HC05 too).
#include "crossasm/m6805.h"

int main(int argc, char** argv) { return crossasm::Main(crossasm::M6805Family(), argc, argv); }
