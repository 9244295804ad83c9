* Mistakes that only pass two can see: each message stands before its line.
        org     $C000
start   ldaa    missing         never defined
        bra     far             too far for a short branch
        fcb     $1234,1         does not fit a byte
        ldaa    5,z             not a register
        ldab    300,x           offset too large
        brset   $10 $01 far
        nop
        org     $C100
far     rts
