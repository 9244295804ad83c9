* A small 6800 monitor: it greets on the ACIA, then reads one-letter
* commands.  M dumps eight bytes from the address in MADDR, G jumps to
* the address in MADDR, anything else rings the bell.
*
ACIACR  EQU     $8004           control and status register
ACIADR  EQU     $8005           data register
RDRF    EQU     %00000001       receive data register full
TDRE    EQU     %00000010       transmit data register empty
CR      EQU     $0D
LF      EQU     $0A
BELL    EQU     7

        ORG     $0000           page-zero variables: direct addressing
MADDR   RMB     2               address for M and G
COUNT   RMB     1               bytes left on the dump line
CHAR    RMB     1               last command letter
LINE    RMB     16              the line being typed
STACK   EQU     $007F

        ORG     $E000
RESET   LDS     #STACK
        LDAA    #$03            master reset of the ACIA
        STAA    ACIACR
        LDAA    #$15            8 bits, 1 stop, divide by 16
        STAA    ACIACR
        LDX     #HELLO
        JSR     PUTS            forward: extended
PROMPT  LDX     #ASKING
        BSR     PUTS
        BSR     GETC
        STAA    CHAR
        CMPA    #'M
        BEQ     DUMP
        CMPA    #'G
        BNE     UNKNOWN
        LDX     MADDR
        JMP     0,X
UNKNOWN LDAA    #BELL
        BSR     PUTC
        BRA     PROMPT
*
* M: eight bytes in hex, then the next address is kept.
DUMP    LDAA    #8
        STAA    COUNT
        LDX     MADDR
DUMP1   LDAA    0,X
        BSR     PUTHEX
        LDAA    #' 
        BSR     PUTC
        INX
        DEC     COUNT           no direct form on the 6800: extended
        BNE     DUMP1
        STX     MADDR
        BRA     PROMPT
*
* Subroutines.
PUTS    LDAA    0,X             string ends with a zero byte
        BEQ     PUTS9
        BSR     PUTC
        INX
        BRA     PUTS
PUTS9   RTS
PUTHEX  PSHA
        LSRA
        LSRA
        LSRA
        LSRA
        BSR     NIBBLE
        PULA
        ANDA    #$0F
NIBBLE  ADDA    #'0
        CMPA    #'9
        BLS     PUTC
        ADDA    #7              'A'-'9'-1
PUTC    PSHB
PUTC1   LDAB    ACIACR
        BITB    #TDRE
        BEQ     PUTC1
        STAA    ACIADR
        PULB
        RTS
GETC    LDAA    ACIACR
        ANDA    #RDRF
        BEQ     GETC
        LDAA    ACIADR
        ANDA    #$7F
        RTS
HELLO   FCB     CR,LF
        FCC     'Korvanel test monitor, version 1.0 for the 6800 family of boards'
        FCB     CR,LF,0
ASKING  FCC     /> /
        FCB     0
TABLE   FDB     DUMP,PROMPT,UNKNOWN
        BSZ     4
        FILL    $FF,3
        ZMB     2
*
        ORG     $FFF8           the vectors
        FDB     RESET           IRQ
        FDB     RESET           SWI
        FDB     RESET           NMI
        FDB     RESET           reset
