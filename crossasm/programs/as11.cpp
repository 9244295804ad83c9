// as11: the 68HC11 cross-assembler.
#include "crossasm/hc11.h"

int main(int argc, char** argv) { return crossasm::Main(crossasm::Hc11Family(), argc, argv); }
