* A small 6809 monitor: reads commands from an ACIA and runs them.
* Direct-page variables live at $0000; the code sits at $E000.
ACIA    EQU     $C000           control/status register
ACIADAT EQU     ACIA+1          data register
RDRF    EQU     $01             receive register full
TDRE    EQU     $02             transmit register empty
CR      EQU     $0D
LF      EQU     $0A

        ORG     $0000
CMDCH   RMB     1               last command character
ADDR    RMB     2               address being examined
COUNT   RMB     1               bytes left on the line
        ORG     $0040
LINBUF  RMB     32              input line

        ORG     $E000
RESET   LDS     #$7F00          system stack below the I/O page
        LDU     #$7E00          user stack for the command handlers
        LDA     #$03            master reset
        STA     ACIA
        LDA     #$15            8 bits, 1 stop, divide by 16
        STA     ACIA
        LEAX    BANNER,PCR
        LBSR    PUTSTR
MAIN    LDA     #'>
        BSR     PUTCH
        BSR     GETCH
        STA     <CMDCH
        LEAX    CMDTAB,PCR      search the command table
NEXT    LDB     ,X++
        BEQ     UNKNOWN
        CMPB    <CMDCH
        BNE     NEXT
        JSR     [-2,X]          the handler's address follows its letter
        BRA     MAIN
UNKNOWN LDA     #'?
        BSR     PUTCH
        BRA     MAIN

* Wait for a character and return it in A.
GETCH   LDA     ACIA
        BITA    #RDRF
        BEQ     GETCH
        LDA     ACIADAT
        RTS

* Send the character in A.
PUTCH   PSHS    B
PUTCH1  LDB     ACIA
        BITB    #TDRE
        BEQ     PUTCH1
        STA     ACIADAT
        PULS    B,PC

* Send the string at X, ended by a zero byte.
PUTSTR  PSHS    A,X
PUTS1   LDA     ,X+
        BEQ     PUTS2
        BSR     PUTCH
        BRA     PUTS1
PUTS2   PULS    A,X,PC

* D: dump eight bytes from ADDR.
DUMP    LDX     ADDR
        LDB     #8
        STB     COUNT
DUMP1   LDA     ,X+
        BSR     PUTHEX
        DEC     COUNT
        BNE     DUMP1
        STX     ADDR
        RTS

* Send A as two hex digits.
PUTHEX  PSHS    A
        LSRA
        LSRA
        LSRA
        LSRA
        BSR     PUTNIB
        LDA     ,S
        BSR     PUTNIB
        PULS    A,PC
PUTNIB  ANDA    #$0F
        LEAY    HEXDIG,PCR
        LDA     A,Y
        BRA     PUTCH

* G: jump to the program at ADDR with the user's registers.
GO      LDX     ADDR
        TFR     X,PC

CMDTAB  FCB     'D
        FDB     DUMP
        FCB     'G
        FDB     GO
        FCB     0
HEXDIG  FCC     "0123456789ABCDEF"
BANNER  FCC     "Monitor ready"
        FCB     CR,LF,0

        ORG     $FFFE
        FDB     RESET
