* 68HC05 keypad scanner: four rows on port B, four columns on port A.
* A key is looked up in KEYMAP through X, its code squared by MUL into
* a checksum, and the chip waits for the timer between scans.
*
PORTA   EQU     $00
PORTB   EQU     $01
DDRA    EQU     $04
DDRB    EQU     $05
TCR     EQU     $09             timer control
TSR     EQU     $08             timer status
TOF     EQU     5               timer overflow flag bit

        ORG     $50
KEY     RMB     1               last key code, $FF for none
ROW     RMB     1               row being scanned
SUMLO   RMB     1
SUMHI   RMB     1
BUFFER  RMB     8               last eight keys
        RMB     2

        ORG     $0100
RESET   RSP
        CLR     PORTB
        LDA     #$0F
        STA     DDRB            rows are outputs
        CLR     DDRA            columns are inputs
        CLRX
        LDA     #$FF
CLEAR   STA     BUFFER,X
        INCX
        CPX     #8
        BNE     CLEAR
        BSET    TOF,TCR         (a stand-in for the timer set-up)
SCAN    CLR     ROW
        LDA     #%00000001
NEXTROW STA     PORTB
        BRSET   0,PORTA,FOUND0
        BRSET   1,PORTA,FOUND1
        BRSET   2,PORTA,FOUND2
        BRSET   3,PORTA,FOUND3
        INC     ROW
        ASLA
        BIT     #$10
        BEQ     NEXTROW
        BRCLR   TOF,TSR,*       wait for the overflow
        BCLR    TOF,TSR
        WAIT
        BRA     SCAN
FOUND3  LDX     #3
        BRA     FOUND
FOUND2  LDX     #2
        BRA     FOUND
FOUND1  LDX     #1
        BRA     FOUND
FOUND0  CLRX
FOUND   TXA
        LDX     ROW
        ASLX
        ASLX
        STX     KEY
        ADD     KEY
        TAX
        LDA     KEYMAP,X        KEYMAP is past $FF: 16-bit offset
        STA     KEY
        JSR     STORE           forward: extended
        LDA     KEY
        TAX
        MUL
        ADD     SUMLO
        STA     SUMLO
        TXA
        ADC     SUMHI
        STA     SUMHI
        LDX     #BIGTAB-KEYMAP
        LDA     BUFFER,X        BUFFER is known and under $100: 8-bit
        LDA     ,X
        LDA     0,X
        JMP     SCAN
STORE   LDX     #7
SHIFT   LDA     BUFFER-1,X
        STA     BUFFER,X
        DECX
        BNE     SHIFT
        LDA     KEY
        STA     BUFFER
        BRSET   7,KEY,NOKEY
        RTS
NOKEY   SWI
        STOP
KEYMAP  FCB     '1,'2,'3,'A
        FCB     '4,'5,'6,'B
        FCB     '7,'8,'9,'C
        FCB     '*,'0,'#,'D
BIGTAB  FCC     'The quick brown fox jumps over the lazy dog, twice over'
        ORG     $1FFC
        FDB     RESET           SWI
        FDB     RESET           reset
