* 6804 lamp sequencer: port A drives eight lamps, port B bit 0 is a
* button.  A pattern table in program space is walked through X; the
* button selects the fast or the slow delay.
*
PORTA   EQU     $00
PORTB   EQU     $01
DDRA    EQU     $04
DDRB    EQU     $05
XREG    EQU     $80             the index registers are memory bytes
YREG    EQU     $81
COUNT   EQU     $82
SPEED   EQU     $83
ACC     EQU     $FF

        ORG     $84             the rest of the RAM
STEP    RMB     1
        RMB     2
SAVE    RMB     1

        ORG     $100
RESET   MVI     DDRA,#$FF       lamps are outputs
        MVI     DDRB,#0
        MVI     SPEED,#20
        CLRX
LOOP    LDA     XREG
        CMP     #8
        BNE     SHOW
        CLRX
SHOW    TXA
        ADD     #PATTERN&$FF    (the table lies in the first page)
        STA     STEP
        LDYI    #PATTERN
        LDA     [YREG]
        STA     PORTA
        INCX
        BRSET   0,PORTB,FAST
        MVI     SPEED,#40
        BCLR    7,SAVE
        JMP     WAIT1
FAST    MVI     SPEED,#10
        BSET    7,SAVE
WAIT1   LDA     SPEED
        STA     COUNT
WAIT2   DEC     COUNT
        LDA     COUNT
        BNE     WAIT2
        JSR     BEEP
        BRCLR   7,SAVE,LOOP
        JMP     LOOP
BEEP    LDA     PORTB
        AND     #%11111110
        STA     [XREG]
        INC     ACC
        DECA
        INCA
        CLRA
        ASLA
        COMA
        ROLA
        SUB     [YREG]
        CMP     STEP
        BEQ     QUIET
        BCS     QUIET
        BCC     QUIET
QUIET   NOP
        RTS
PATTERN FCB     $01,$02,$04,$08,$10,$20,$40,$80
NAME    FCC     '6804 lamp sequencer with a name long enough'
        ORG     $FFC
        FDB     RESET           timer
        FDB     RESET           reset
