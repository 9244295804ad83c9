// as4: the 6804 cross-assembler.
#include "crossasm/m6804.h"

int main(int argc, char** argv) { return crossasm::Main(crossasm::M6804Family(), argc, argv); }
