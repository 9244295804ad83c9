* Sixteen-bit multiply and divide routines, the way a program library has them.
        ORG     $3000
* D = A * B, with the registers it uses saved on the user stack.
MUL8    PSHU    X,Y
        MUL
        PULU    X,Y
        RTS

* 16 x 16 -> 16: D = D * X, the multiplier in a stack frame.
MUL16   PSHS    D,X
        LDA     1,S             low byte of D times high byte of X
        LDB     2,S
        MUL
        STB     ,-S
        LDA     2,S             high byte of D times low byte of X
        LDB     4,S
        MUL
        ADDB    ,S+
        STB     ,-S
        LDA     2,S             low times low
        LDB     4,S
        MUL
        ADDA    ,S+
        LEAS    4,S
        RTS

* Divide D by X; the quotient in D, the remainder in X.
DIV16   PSHS    X
        LDX     #16
        PSHS    X
        LDX     #0
        PSHS    X
DIVLP   ASLB
        ROLA
        EXG     D,X
        ROLB
        ROLA
        CMPD    4,S
        BLO     DIVSKP
        SUBD    4,S
        EXG     D,X
        ORB     #1
        BRA     DIVNXT
DIVSKP  EXG     D,X
DIVNXT  DEC     3,S
        BNE     DIVLP
        LEAS    6,S
        RTS

* Compare the two strings at X and Y, ended by zero; Z set when equal.
STRCMP  LDA     ,X+
        CMPA    ,Y+
        BNE     STRX
        TSTA
        BNE     STRCMP
STRX    RTS

* Far calls through a vector table, page 2 and 3 instructions.
FAR     LBSR    MUL16
        LBEQ    STRCMP
        CMPY    #$4000
        CMPU    <$10
        CMPS    [$0012]
        LDY     [,S++]
        STY     -3,U
        STS     $4000
        LDS     #$7FFF
        ANDCC   #$FE
        ORCC    #$50
        SEX
        DAA
        ABX
        RTI
