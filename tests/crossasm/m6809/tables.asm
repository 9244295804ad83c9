* Forward references, data tables and gaps.
        ORG     $2000
START   LDX     #TABLE
        LDY     #BUFFER
        LDB     #TABLEN
COPY    LDA     ,X+
        STA     ,Y+
        DECB
        BNE     COPY
        LDA     FLAG            a forward direct-page variable: extended
        LDA     <FLAG           forced direct
        LDD     OFFSET,X        a forward offset: sixteen bits
        LDD     OFFSET2,U
        STD     [VECTOR]
        LEAX    TEXT,PCR
        LBRA    DONE
        RMB     16              a gap in the object file
TABLE   FCB     1,2,3,4,5,6,7,8,9,10
TABLEN  EQU     *-TABLE
        FDB     START,DONE,$1234
TEXT    FCC     /A long message that needs continuation lines/
        FCB     0
        BSZ     4
        ZMB     2
        FILL    $FF,3
DONE    CWAI    #$EF
        SWI
        SWI2
        SWI3
        SYNC
BUFFER  RMB     TABLEN
FLAG    EQU     $20
OFFSET  EQU     4
OFFSET2 EQU     -2
VECTOR  EQU     $FFF8
