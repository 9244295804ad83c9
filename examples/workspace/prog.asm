* prog.asm: counts on port B of a 68HC11 board, slowly enough to see
* on LEDs. Loaded into the board's RAM at $2000 and started there
* (on the board monitor: LOAD T to load it, then G 2000 to run it).

PORTB   EQU     $1004           port B data register (output only)
DELAY   EQU     $4000           inner loop turns between two counts

        ORG     $2000
START   LDS     #$01FF          stack at the top of internal RAM
        CLRA                    the count starts at zero
LOOP    STAA    PORTB           show the count on the port
        BSR     WAIT            hold it for a moment
        INCA                    next count, rolling over after 255
        BRA     LOOP

* WAIT: spends about DELAY * 6 cycles; keeps A, uses X.
WAIT    LDX     #DELAY
WAIT1   DEX
        BNE     WAIT1
        RTS

TITLE   FCC     "Korvanel demo"
        FCB     0
        END
