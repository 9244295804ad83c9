* A small serial monitor for a 68HC11 board: echoes what it reads,
* counts the lines, and blinks port A on each one.
REGS    equ     $1000           register block
PORTA   equ     REGS+$00
BAUD    equ     REGS+$2B
SCCR2   equ     REGS+$2D
SCSR    equ     REGS+$2E
SCDR    equ     REGS+$2F
RDRF    equ     %00100000
TDRE    equ     %10000000
CR      equ     $0D

        org     $0000
count   rmb     2               lines seen
flags   rmb     1
buffer  rmb     16

        org     $E000
start:  lds     #$00FF
        ldx     #REGS
        ldaa    #$30            9600 baud at 8 MHz
        staa    BAUD-REGS,x
        ldaa    #$0C
        staa    SCCR2-REGS,x
        clr     count
        clr     count+1
        ldx     #banner
        jsr     puts
loop    jsr     getc
        cmpa    #CR
        bne     echo
        ldd     count
        addd    #1
        std     count
        ldx     #REGS
        bset    PORTA-REGS,x $40
        brclr   flags $01 skip
        bclr    PORTA-REGS,x,#$40
skip    ldaa    #CR
echo    jsr     putc
        bra     loop

getc    ldx     #REGS
getc1   brclr   SCSR-REGS,x RDRF getc1
        ldaa    SCDR-REGS,x
        rts

putc    ldx     #REGS
putc1   brclr   SCSR-REGS,x,#TDRE,putc1
        staa    SCDR-REGS,x
        rts

puts    ldaa    0,x
        beq     done
        pshx
        bsr     putc
        pulx
        inx
        bra     puts
done    rts

banner  fcc     "Korvanel HC11 monitor, type a line"
        fcb     CR,$0A,0
table   fdb     start,loop,getc,putc
        zmb     3
        fill    $FF,2
        org     $FFFE
        fdb     start           reset vector
        end
