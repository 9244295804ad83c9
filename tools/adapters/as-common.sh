# as-common.sh: what the as0 .. as11 adapters share; sourced, never run.
#
# Each adapter takes the command line of the Motorola-style freeware
# assemblers, `asNN file [file ...] [-] [options]`, runs an assembler of that
# family from the distribution's packages and answers the way those freeware
# assemblers do: messages as `NN: message` (or `file,NN: message` with several
# files) on standard output, the listing there too when asked, tables after a
# form feed, `<first source name cut at its first ".">.s19` next to the source
# only when assembling succeeded, and the error count as exit status.
#
# The adapter script sets ADAPTER, PACKAGE and INHERENT and defines
# family_assemble, then calls adapter_main "$@". family_assemble reads the
# sources listed in $WORK/files, counts each message into ERRORS through
# take_converted or note_plain_error, and leaves the S-records in
# $WORK/out.s19, the listing (when LISTING=1) in $WORK/listing and the tables
# (SYMBOLS=1 or CROSSREF=1) in $WORK/tables. AS_KEEP_WORK=1 keeps $WORK, to
# see what the assembler underneath was given.

# A message line that belongs to no source line (a tool's own complaint).
note_plain_error() {
    printf '%s\n' "$1" >> "$WORK/messages"
    ERRORS=$((ERRORS + 1))
}

# Counts what an awk converter wrote: lines "E<TAB>text" are errors,
# "W<TAB>text" warnings, anything else is passed through as said.
take_converted() {
    while IFS= read -r converted_line; do
        case $converted_line in
            E"	"*) printf '%s\n' "${converted_line#E	}" >> "$WORK/messages"; ERRORS=$((ERRORS + 1)) ;;
            W"	"*) printf '%s\n' "${converted_line#W	}" >> "$WORK/messages" ;;
            *) printf '%s\n' "$converted_line" >> "$WORK/messages" ;;
        esac
    done < "$1"
}

# Reads the options that follow the file names: case-insensitive, with or
# without a leading "-"; a lone "-" only separates them from the files.
parse_command_line() {
    in_options=0
    for arg in "$@"; do
        if [ "$in_options" = 0 ]; then
            case $arg in
                -*) in_options=1 ;;
                *) printf '%s\n' "$arg" >> "$WORK/files"; continue ;;
            esac
        fi
        option=$(printf '%s' "${arg#-}" | tr 'A-Z' 'a-z')
        case $option in
            '') ;;
            l) LISTING=1 ;;
            nol) LISTING=0 ;;
            cre) CROSSREF=1 ;;
            s) SYMBOLS=1 ;;
            c|noc) ;;  # cycle counts: the packaged assemblers do not give them
            *) printf '%s: unknown option %s\n' "$ADAPTER" "$arg" >> "$WORK/messages" ;;
        esac
    done
}

# The object file: the first source's name cut at its first ".", plus .s19,
# in the source's directory.
object_name_of() {
    first_dir=$(dirname -- "$1")
    first_base=$(basename -- "$1")
    first_stem=${first_base%%.*}
    [ -n "$first_stem" ] || first_stem=$first_base
    printf '%s/%s.s19' "$first_dir" "$first_stem"
}

# Removes every spelling of the object file (PROG.S19, prog.s19, ...): a stale
# one in another case would otherwise be what a case-insensitive reader finds.
remove_object_files() {
    target_dir=$(dirname -- "$1")
    target_lower=$(basename -- "$1" | tr 'A-Z' 'a-z')
    for candidate in "$target_dir"/*.[sS]19; do
        [ -e "$candidate" ] || continue
        candidate_lower=$(basename -- "$candidate" | tr 'A-Z' 'a-z')
        [ "$candidate_lower" = "$target_lower" ] && rm -f -- "$candidate"
    done
    return 0
}

# Says so and stops when a tool this family needs is not installed (two
# short lines: the error window shows 40 columns).
require_tools() {
    for tool in "$@"; do
        if ! command -v "$tool" > /dev/null 2>&1; then
            note_plain_error "$ADAPTER: $tool is not installed"
            printf 'apt-get install %s\n' "$PACKAGE" >> "$WORK/messages"
            return 1
        fi
    done
}

# The Motorola source line, shared by the adapters that translate it for
# another assembler. Each line gives exactly one line of the copy, so line
# numbers stay. Fields: a label from column 1 (a trailing colon dropped), the
# operation, the operand up to the first blank outside a character constant
# (none for the inherent operations in $INHERENT, whose text after the
# mnemonic is comment), and the rest. The family's awk supplies
# statement(label, op, operand, rest), which returns the translated line.
# Side files: label definitions (defs) and symbol uses (refs) for the cross
# reference; the family's own errors come out as "E<TAB>NN: text".
MOTOROLA_AWK='
BEGIN {
    n = split(bare, w, /[ \t\n]+/)
    for (i = 1; i <= n; i++) inherent[w[i]] = 1
    inherent["END"] = 1
    split("NAM TTL OPT PAGE SPC LIST NOLIST", w, " ")
    for (i in w) listing_only[w[i]] = 1
}
function where() { return many ? name "," FNR : FNR }
function complain(text) { print "E\t" where() ": " text }
# The value of a plain number ($hex, 0xhex, %bin, @oct, decimal): -1 when it
# is not one, -2 when it does not fit in 16 bits.
function number(t,   digits, base, v, i) {
    if (t ~ /^\$[0-9A-Fa-f]+$/) { digits = substr(t, 2); base = 16 }
    else if (t ~ /^0[xX][0-9A-Fa-f]+$/) { digits = substr(t, 3); base = 16 }
    else if (t ~ /^%[01]+$/) { digits = substr(t, 2); base = 2 }
    else if (t ~ /^@[0-7]+$/) { digits = substr(t, 2); base = 8 }
    else if (t ~ /^[0-9]+$/) { digits = t; base = 10 }
    else return -1
    v = 0
    for (i = 1; i <= length(digits); i++) {
        v = v * base + index("0123456789abcdef", tolower(substr(digits, i, 1))) - 1
        if (v > 65535) return -2
    }
    return v
}
# The text of FCC /text/ (any delimiter), with \ and " escaped as C does.
function c_string(rest,   d, s, p, str) {
    d = substr(rest, 1, 1); s = substr(rest, 2); p = index(s, d)
    if (d == "" || p == 0) { complain("String not closed"); return "" }
    str = substr(s, 1, p - 1)
    gsub(/\\/, "\\\\", str); gsub(/"/, "\\\"", str)
    return str
}
function record_refs(operand,   t) {
    while (match(operand, /\$[0-9A-Fa-f]+|%[01]+|@[0-7]+|\047.|[0-9][0-9A-Za-z]*|[A-Za-z_.][A-Za-z0-9_.$]*/)) {
        t = substr(operand, RSTART, RLENGTH)
        if (t ~ /^[A-Za-z_.]/) print t "\t" where() > refs
        operand = substr(operand, RSTART + RLENGTH)
    }
}
{
    text = $0
    sub(/\r$/, "", text)
    if (text ~ /^[*;]/ || text ~ /^[ \t]*$/) { print "" > out; next }
    label = ""; rest = text
    if (match(rest, /^[^ \t]+/)) { label = substr(rest, 1, RLENGTH); rest = substr(rest, RLENGTH + 1) }
    sub(/:$/, "", label)
    sub(/^[ \t]+/, "", rest)
    op = ""
    if (match(rest, /^[^ \t]+/)) { op = substr(rest, 1, RLENGTH); rest = substr(rest, RLENGTH + 1) }
    sub(/^[ \t]+/, "", rest)
    uop = toupper(op)
    operand = ""
    if (op != "" && !(uop in inherent) && uop != "FCC" && match(rest, /^(\047.|[^ \t])+/)) {
        operand = substr(rest, 1, RLENGTH); rest = substr(rest, RLENGTH + 1); sub(/^[ \t]+/, "", rest)
    }
    if ((uop == "EQU" || uop == "SET") && label == "") { complain("EQU needs a label"); print "" > out; next }
    if (label != "") print label "\t" where() > defs
    if (uop != "FCC") record_refs(operand)
    print statement(label, op, operand, rest) > out
}'

# Puts every source through MOTOROLA_AWK and the family's statement function
# ($1) into $WORK/srcN/<its name>, the copies listed in $WORK/copies. ORG
# lines the family records go to $WORK/orgs.
translate_sources() {
    for list in orgs defs refs translate.msg copies; do : > "$WORK/$list"; done
    many=0
    [ "$(wc -l < "$WORK/files")" -gt 1 ] && many=1
    index=0
    while IFS= read -r source; do
        index=$((index + 1))
        mkdir -p "$WORK/src$index"
        copy="src$index/$(basename -- "$source")"
        awk -v file="$index" -v name="$source" -v many="$many" -v bare="$INHERENT" \
            -v orgs_seen="$(wc -l < "$WORK/orgs")" -v out="$WORK/$copy" \
            -v orgs="$WORK/orgs" -v defs="$WORK/defs" -v refs="$WORK/refs" \
            "$MOTOROLA_AWK$1" "$source" >> "$WORK/translate.msg"
        printf '%s\n' "$copy" >> "$WORK/copies"
    done < "$WORK/files"
    take_converted "$WORK/translate.msg"
}

# The tables after the listing from $WORK/syms ("value type name" lines, as
# nm gives them): the symbol table (s) and the cross reference (cre), each
# after a form feed, names sorted.
write_tables() {
    LC_ALL=C sort -k3 "$WORK/syms" > "$WORK/syms.sorted"
    {
        if [ "$SYMBOLS" = 1 ]; then
            printf '\fSymbol table\n\n'
            awk '{ printf "%-16s %s\n", $3, toupper(substr($1, length($1) - 3)) }' "$WORK/syms.sorted"
        fi
        if [ "$CROSSREF" = 1 ]; then
            printf '\fCross reference\n\n'
            awk -v defs="$WORK/defs" -v refs="$WORK/refs" '
                BEGIN {
                    while ((getline l < defs) > 0) { split(l, d, "\t"); if (!(d[1] in def)) def[d[1]] = d[2] }
                    while ((getline l < refs) > 0) { split(l, r, "\t"); uses[r[1]] = uses[r[1]] " " r[2] }
                }
                { printf "%-16s %s *%s%s\n", $3, toupper(substr($1, length($1) - 3)), def[$3], uses[$3] }
            ' "$WORK/syms.sorted"
        fi
    } > "$WORK/tables"
}

adapter_main() {
    exec 2>&1  # everything the tools say reaches the capture, in order
    LISTING=0 SYMBOLS=0 CROSSREF=0 ERRORS=0
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/korvanel-$ADAPTER.XXXXXX") || exit 1
    trap '[ -n "${AS_KEEP_WORK:-}" ] || rm -rf -- "$WORK"' EXIT
    trap 'exit 255' HUP INT TERM
    : > "$WORK/files"
    : > "$WORK/messages"
    parse_command_line "$@"
    if [ ! -s "$WORK/files" ]; then
        printf 'Usage: %s file [file ...] [-] [l nol cre s c noc]\n' "$ADAPTER"
        exit 1
    fi
    while IFS= read -r source; do
        [ -r "$source" ] || note_plain_error "$source: cannot open"
    done < "$WORK/files"
    object=$(object_name_of "$(head -n 1 "$WORK/files")")
    [ "$ERRORS" = 0 ] && family_assemble
    finish_run
}

finish_run() {
    cat "$WORK/messages"
    remove_object_files "$object"
    if [ "$ERRORS" = 0 ] && [ -s "$WORK/out.s19" ]; then
        cat -- "$WORK/out.s19" > "$object" || ERRORS=1
    fi
    if [ "$ERRORS" = 0 ]; then
        [ "$LISTING" = 1 ] && [ -f "$WORK/listing" ] && cat "$WORK/listing"
        [ -f "$WORK/tables" ] && cat "$WORK/tables"
    fi
    [ "$ERRORS" -gt 255 ] && ERRORS=255  # a count of 256 must not read as success
    exit "$ERRORS"
}
