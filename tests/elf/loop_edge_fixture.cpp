// A function `calc` in assembly, so that its loop ends at an exact byte: it
// starts a 64-byte line, and its loop runs from there over a two-byte
// decrement, LOOP_NOPS one-byte no-ops and a two-byte jump back. 60 no-ops
// end the loop on the line's last byte, which the loop check must pass; 61
// end it one byte into the next line, which it must refuse. LOOP_NOPS is an
// assembler symbol (-Wa,--defsym,LOOP_NOPS=N); without it, calc has no loop.
// The jump goes to a local label, so that it is the short, two-byte one that a
// jump to the global name, which could be preempted, would not be.

asm(R"(
    .text
    .globl calc
    .type calc, @function
    .p2align 6
calc:
.ifdef LOOP_NOPS
1:  dec %edi
    .fill LOOP_NOPS, 1, 0x90
    jnz 1b
.endif
    mov %edi, %eax
    ret
    .size calc, . - calc
)");

extern "C" int calc(int count);

int main(int argc, char **)
{
    return calc(argc);
}
