* 6801 single-chip: echo the SCI, count received bytes in a 16-bit
* counter, and every 64 bytes send the running checksum, a product
* of the last two bytes, and a table entry picked through ABX.
*
RMCR    EQU     $10             rate and mode control
TRCSR   EQU     $11             transmit/receive control and status
RDR     EQU     $12             receive data
TDR     EQU     $13             transmit data
TCSR    EQU     $08             timer control and status
FRC     EQU     $09             free-running counter
OCR     EQU     $0B             output compare
RDRF    EQU     $80
TDRE    EQU     $20

        ORG     $0080           internal RAM
TOTAL   RMB     2               bytes received
SUM     RMB     2               running checksum
LAST    RMB     2               the last two bytes
        RMB     8               room for the stack
TOP     EQU     *-1

        ORG     $F800
START   LDS     #TOP
        LDAA    #%00000101      E/16, internal clock
        STAA    RMCR
        LDAA    #%00001010      receiver and transmitter on
        STAA    TRCSR
        LDD     #0
        STD     TOTAL
        STD     SUM
        LDD     FRC             first compare a little later
        ADDD    #1000
        STD     OCR
LOOP    BSR     RECEIVE
        BSR     SEND
        LDAB    LAST+1
        STAB    LAST
        STAA    LAST+1
        TAB
        CLRA
        ADDD    SUM
        STD     SUM
        LDX     TOTAL
        INX
        STX     TOTAL
        LDD     TOTAL
        ANDB    #63
        BNE     LOOP
        JSR     REPORT          forward: extended
        BRN     LOOP            never taken: a two-byte pause
        BRA     LOOP
RECEIVE LDAA    TRCSR
        BITA    #RDRF
        BEQ     RECEIVE
        LDAA    RDR
        RTS
SEND    PSHA
SEND1   LDAA    TRCSR
        ANDA    #TDRE
        BEQ     SEND1
        PULA
        STAA    TDR
        RTS
REPORT  PSHX
        LDD     SUM
        BSR     SEND
        TBA
        BSR     SEND
        LDAA    LAST
        LDAB    LAST+1
        MUL
        LSRD
        ASLD
        LSLD
        BSR     SEND
        LDX     #TABLE
        LDAB    SUM+1
        ANDB    #7
        ABX
        LDAA    0,X
        JSR     SEND            backward and in reach: still a JSR
        SUBD    #1
        SUBD    TOTAL
        SUBD    0,X
        JSR     0,X
        PULX
        RTS
TABLE   FCB     1,2,4,8,16,32,64,128
NAME    FCC     "SCI echo for the 6801 and 6803, with a long name to spill over lines"
        ORG     $FFFE
        FDB     START
