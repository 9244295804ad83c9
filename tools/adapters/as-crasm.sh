# as-crasm.sh: the 6800 and 6801 adapters (as0, as1) over crasm; sourced.
#
# crasm has its own dialect (DB DW DS ASC, "* =" for ORG, ";" comments, a
# CPU line first), so each Motorola-style line is put into it line for line;
# the copies are joined behind one "cpu" line, and crasm's line numbers,
# less that one, are mapped back to the file and line they came from.
# crasm writes the S-records itself; its listing gives the addresses and bytes
# of the listing we print, with each line as written.
# The caller sets ADAPTER, CRASM_CPU and INHERENT.

PACKAGE=crasm

# How each Motorola-style statement reads for crasm (see MOTOROLA_AWK).
CRASM_STATEMENT_AWK='
BEGIN { data["FCB"] = "DB"; data["FDB"] = "DW"; data["RMB"] = "DS"; data["ZMB"] = "DS"; data["BSZ"] = "DS" }
# @oct becomes octal with a Q; a character constant gets its closing quote.
function crasm(expr,   out, c, rest) {
    out = ""
    while (expr != "") {
        c = substr(expr, 1, 1); rest = substr(expr, 2)
        if (c == "\047") {
            out = out "\047" substr(rest, 1, 1) "\047"
            expr = substr(rest, 2)
            if (substr(expr, 1, 1) == "\047") expr = substr(expr, 2)
            continue
        }
        if (c == "@" && match(rest, /^[0-7]+/)) { out = out substr(rest, 1, RLENGTH) "Q"; expr = substr(rest, RLENGTH + 1); continue }
        out = out c; expr = rest
    }
    return out
}
function statement(label, op, operand, rest,   uop, f) {
    uop = toupper(op)
    if (uop == "ORG") {
        if (label != "") complain("A label on ORG is not supported here")
        return "\t* = " crasm(operand)
    }
    if (op == "" || uop == "END" || (uop in listing_only)) return label == "" ? "" : label "\tEQU\t*"
    if (uop == "FCC") return label "\tASC\t\"" c_string(rest) "\""
    if (uop == "FILL") { split(operand, f, ","); return label "\tDS\t" crasm(f[2]) "," crasm(f[1]) }
    if (uop == "SET") uop = "EQU"
    if (uop in data) uop = data[uop]
    return label "\t" uop "\t" crasm(operand)
}'

# Where line L of the joined copy came from: "NN" or "file,NN". The table
# ("first-line<TAB>name" per source) comes from join_copies.
WHERE_AWK='
function load_starts(   l, p) {
    while ((getline l < starts) > 0) { p = index(l, "\t"); count++; start[count] = substr(l, 1, p - 1) + 0; label_of[count] = substr(l, p + 1) }
}
function file_of(L,   f) { for (f = count; f > 1 && L - 1 < start[f]; f--); return f }
function where(L,   f) { f = file_of(L); return count > 1 ? label_of[f] "," (L - 1 - start[f] + 1) : L - 1 }
function local_line(L) { return L - 1 - start[file_of(L)] + 1 }
'

# crasm: ">>>>> 8 ERROR: text" and ">>>> 12 WARNING: text".
CRASM_MESSAGES_AWK='
BEGIN { load_starts() }
match($0, /^>+ *[0-9]+ (ERROR|WARNING): /) {
    head = substr($0, 1, RLENGTH); text = substr($0, RLENGTH + 1)
    L = head; gsub(/[^0-9]/, "", L); L += 0
    if (head ~ /WARNING/) print "W\t" where(L) ": Warning --- " text
    else print "E\t" where(L) ": " text
}'

# crasm listing lines: address (or an EQU's value), bytes run together, and
# in columns 20 to 26 the line number, then the text. Long data comes as
# several lines of bytes before its numbered line.
CRASM_LISTING_AWK='
BEGIN {
    load_starts()
    while ((getline n < names) > 0) { files++; k = 0; while ((getline l < n) > 0) { sub(/\r$/, "", l); source[files, ++k] = l }; total += k }
}
function spaced(hexes,   out, i) { out = ""; for (i = 1; i < length(hexes); i += 2) out = out " " substr(hexes, i, 2); return out }
/^Crasm [0-9.]+:/ { next }
/^ERRORS:/ { exit }
{
    head = substr($0, 1, 26)
    if (head !~ /^[ 0-9A-F]+$/) next
    n = split(substr(head, 1, 19), f, " ")
    L = substr(head, 20); gsub(/ /, "", L)
    if (L == "") { if (n == 2) pending[++pend] = f[1] "\t" f[2]; next }
    L += 0
    if (L == 1 || L - 1 > total) { pend = 0; next }
    line = sprintf("%04d", local_line(L))
    text = source[file_of(L), local_line(L)]
    address = n >= 1 ? f[1] : "    "
    code = n >= 2 ? spaced(f[2]) : ""
    if (pend > 0) {
        for (i = 1; i <= pend; i++) {
            split(pending[i], p, "\t")
            printf "%s %s%s%s\n", line, p[1], spaced(p[2]), i == 1 ? "  " text : ""
        }
        printf "%s %s%s\n", line, address, code
        pend = 0
        next
    }
    printf "%s %s%-12s  %s\n", line, address, code, text
}'

# crasm symbol table lines (" 2002   Abs LOOP") as nm would give them.
CRASM_SYMBOLS_AWK='
/^Crasm [0-9.]+:/ { table++ }
table >= 2 && $0 ~ /^.[0-9A-F][0-9A-F][0-9A-F][0-9A-F]   [A-Za-z]+ / { print "0000" substr($0, 2, 4), "t", $3 }'

# The copies one behind the other after the CPU line; starts says where each begins.
join_copies() {
    printf ' cpu %s\n' "$CRASM_CPU" > "$WORK/all.asm"
    : > "$WORK/starts"
    joined=0
    paste -d '\t' "$WORK/copies" "$WORK/files" | while IFS='	' read -r copy source; do
        printf '%s\t%s\n' "$((joined + 1))" "$source" >> "$WORK/starts"
        cat -- "$WORK/$copy" >> "$WORK/all.asm"
        joined=$((joined + $(wc -l < "$WORK/$copy")))
    done
}

family_assemble() {
    require_tools crasm || return 0
    translate_sources "$CRASM_STATEMENT_AWK"
    [ "$ERRORS" = 0 ] || return 0
    join_copies
    (cd "$WORK" && crasm -o out.s19 all.asm) > "$WORK/crasm.out" 2> "$WORK/crasm.err"
    awk -v starts="$WORK/starts" "$WHERE_AWK$CRASM_MESSAGES_AWK" "$WORK/crasm.out" > "$WORK/crasm.msg"
    take_converted "$WORK/crasm.msg"
    if [ "$ERRORS" = 0 ] && [ ! -s "$WORK/out.s19" ]; then
        grep -v '^Pass\|^[0-9 ]*Pass' "$WORK/crasm.err" >> "$WORK/messages"
        note_plain_error "crasm wrote no S-records"
    fi
    [ "$ERRORS" = 0 ] || return 0
    if [ "$LISTING" = 1 ]; then
        awk -v starts="$WORK/starts" -v names="$WORK/files" "$WHERE_AWK$CRASM_LISTING_AWK" \
            "$WORK/crasm.out" > "$WORK/listing"
    fi
    awk "$CRASM_SYMBOLS_AWK" "$WORK/crasm.out" > "$WORK/syms"
    if [ "$SYMBOLS" = 1 ] || [ "$CROSSREF" = 1 ]; then write_tables; fi
}
