* prog.asm: greets over the 68HC11's serial port (the SCI), then counts
* from 0 to 9 on it and on port B, and goes back to the board's monitor.
* Loaded into the board's RAM at $2000 and started there (on the board
* monitor: LOAD T to load it, then G 2000 to run it).

PORTB   EQU     $1004           port B data register (output only)
SCSR    EQU     $102E           SCI status: bit 7 (TDRE) says it takes a byte
SCDR    EQU     $102F           SCI data: a byte written here is sent
DELAY   EQU     $8000           inner loop turns between two counts

        ORG     $2000
START   LDS     #$01FF          stack at the top of internal RAM
        LDX     #HELLO
        BSR     PUTS            the greeting
        CLRA                    the count starts at zero
LOOP    STAA    PORTB           show the count on the port
        PSHA
        ADDA    #$30            the count as an ASCII digit
        BSR     PUTC
        LDAA    #$20            and a space
        BSR     PUTC
        BSR     WAIT            hold it for a moment
        PULA
        INCA                    next count
        CMPA    #10
        BNE     LOOP
        LDX     #BYE
        BSR     PUTS
        SWI                     back to the monitor

* PUTS: sends the string at X up to its zero byte; uses A and X.
PUTS    LDAA    0,X
        BEQ     PUTS1
        BSR     PUTC
        INX
        BRA     PUTS
PUTS1   RTS

* PUTC: sends A as soon as the SCI takes it.
PUTC    TST     SCSR            N is TDRE
        BPL     PUTC
        STAA    SCDR
        RTS

* WAIT: spends about DELAY * 6 cycles (0.1 s at 2 MHz); keeps A, uses X.
WAIT    LDX     #DELAY
WAIT1   DEX
        BNE     WAIT1
        RTS

HELLO   FCC     "Bonjour, ici le 68HC11 de Korvanel!"
        FCB     $0D,$0A,0
BYE     FCB     $0D,$0A
        FCC     "Fini."
        FCB     $0D,$0A,0
        END
