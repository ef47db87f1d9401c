#!/usr/bin/env python3
"""Writes the ARM interpreter's differential test program: random straight-line blocks of data
processing, multiply, load/store, block transfer and FPA instructions, one block per seed.

Each block loads a seeded register file, flags and FPA registers and a seeded data area, runs its
instructions, then writes a result block (r0-r14, the cpsr, f0-f7 stored with STFE) and the data area
to standard output through the Linux write call. The program ends through the exit call. The same
executable runs under the interpreter and under qemu-armeb, and the two outputs are compared block by
block.

The blocks keep to instructions whose answer the interpreter and the emulator share: word accesses are
aligned, r11 is the data area's base and always points into it, and the FPA code follows the rules
below so that the emulator computes in the precision the interpreter does.

Usage: generate.py FIRST_SEED COUNT OUTPUT.s
"""
import random
import struct
import sys

DATA_SIZE = 512          # bytes of the data area
BASE_REG = 11            # the data area's base register
SCRATCH = DATA_SIZE      # offset of a scratch word after the data area, from the area's start
RESULT_WORDS = 16 + 24   # r0-r14, cpsr, f0-f7 (3 words each)

CONDS = ["eq", "ne", "cs", "cc", "mi", "pl", "vs", "vc", "hi", "ls", "ge", "lt", "gt", "le", ""]
SHIFTS = ["lsl", "lsr", "asr", "ror"]
DP_OPS = ["and", "eor", "sub", "rsb", "add", "adc", "sbc", "rsc", "orr", "bic"]
DP_MOVES = ["mov", "mvn"]
DP_TESTS = ["tst", "teq", "cmp", "cmn"]
# General registers a block may overwrite: all but r11 (the data base) and r15.
FREE = [r for r in range(15) if r != BASE_REG]
E, D, S = 2, 1, 0   # FPA register types, as the emulator keeps them (the widest wins)
PRECISION_SUFFIX = {S: "s", D: "d", E: "e"}
ROUNDING = ["", "p", "m", "z"]


def reg(n):
    return {13: "sp", 14: "lr", 15: "pc"}.get(n, "r%d" % n)


def immediate(rng):
    """An ARM rotated immediate."""
    value = rng.randrange(256)
    rotation = rng.randrange(16) * 2
    return ((value >> rotation) | (value << (32 - rotation))) & 0xFFFFFFFF if rotation else value


def random_word(rng):
    kind = rng.randrange(6)
    if kind == 0:
        return rng.choice([0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 31, 32, 33])
    if kind == 1:
        return rng.randrange(64)
    return rng.getrandbits(32)


def random_double(rng):
    kind = rng.randrange(8)
    if kind == 0:
        return rng.choice([0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -2.5, 1e300, -1e-300, 3.5e9, -3e9, 2147483647.5])
    if kind == 1:
        return float(rng.randrange(-100, 100))
    if kind == 2:
        return rng.uniform(-1, 1) * 2.0 ** rng.randrange(-1030, 1020)
    return rng.uniform(-1000, 1000)


class Block:
    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.seed = seed
        self.lines = []
        self.base = DATA_SIZE // 2          # r11's offset in the data area
        self.ftype = [E] * 8

    def emit(self, text):
        self.lines.append("\t" + text)

    def cond(self):
        return self.rng.choice(CONDS) if self.rng.random() < 0.3 else ""

    def operand2(self):
        rng = self.rng
        kind = rng.randrange(4)
        rm = rng.randrange(16) if rng.random() < 0.05 else rng.randrange(15)
        if kind == 0:
            return "#%d" % immediate(rng), True
        if kind == 1:
            return reg(rm), False
        if kind == 2:
            shift = rng.choice(SHIFTS + ["rrx"])
            if shift == "rrx":
                return "%s, rrx" % reg(rm), False
            amount = rng.randrange(1, 33) if shift in ("lsr", "asr") else rng.randrange(0, 32)
            if shift == "ror" and amount == 0:
                amount = 1
            return "%s, %s #%d" % (reg(rm), shift, amount), False
        rm = rng.randrange(15)  # register-specified shifts: no PC operands
        return "%s, %s %s" % (reg(rm), rng.choice(SHIFTS), reg(rng.randrange(15))), True

    def data_processing(self):
        rng = self.rng
        s = "s" if rng.random() < 0.5 else ""
        kind = rng.randrange(6)
        if kind == 0:
            self.emit("%s%s%s %s, %s" % (rng.choice(DP_MOVES), self.cond(), s, reg(rng.choice(FREE)),
                                        self.operand2()[0]))
        elif kind == 1:
            self.emit("%s%s %s, %s" % (rng.choice(DP_TESTS), self.cond(), reg(rng.randrange(15)), self.operand2()[0]))
        else:
            op2, no_pc = self.operand2()  # the PC as Rn: not with register shifts nor immediates
            rn = rng.randrange(15)
            if rng.random() < 0.05 and not no_pc:
                rn = 15
            self.emit("%s%s%s %s, %s, %s" % (rng.choice(DP_OPS), self.cond(), s, reg(rng.choice(FREE)), reg(rn), op2))

    def multiply(self):
        rng = self.rng
        s = "s" if rng.random() < 0.5 else ""
        if rng.random() < 0.5:
            rd, rm = rng.sample(FREE, 2)
            rs, rn = rng.randrange(15), rng.randrange(15)
            if rng.random() < 0.5:
                self.emit("mul%s%s %s, %s, %s" % (self.cond(), s, reg(rd), reg(rm), reg(rs)))
            else:
                self.emit("mla%s%s %s, %s, %s, %s" % (self.cond(), s, reg(rd), reg(rm), reg(rs), reg(rn)))
        else:
            lo, hi, rm = rng.sample(FREE, 3)
            op = rng.choice(["umull", "smull", "umlal", "smlal"])
            self.emit("%s%s%s %s, %s, %s, %s" % (op, self.cond(), s, reg(lo), reg(hi), reg(rm),
                                                reg(rng.randrange(15))))

    def address(self, size, span):
        """An offset from r11 for an access of size bytes, aligned to its size, inside the area."""
        low = max(-span, -self.base)
        high = min(span, DATA_SIZE - size - self.base)
        offset = self.rng.randrange(low, high + 1)
        offset -= (self.base + offset) % size
        return offset + size if offset < low else offset

    def single_transfer(self):
        rng = self.rng
        byte = rng.random() < 0.3
        size = 1 if byte else 4
        load = rng.random() < 0.5
        rd = rng.choice(FREE)
        offset = self.address(size, 255)
        op = ("ldr" if load else "str") + self.cond() + ("b" if byte else "")
        mode = rng.randrange(4)
        if mode == 0:
            self.emit("%s %s, [r11, #%d]" % (op, reg(rd), offset))
        elif mode == 1:  # pre-indexed with write-back
            self.emit("%s %s, [r11, #%d]!" % (op, reg(rd), offset))
            self.base += offset
        elif mode == 2:  # post-indexed: the access is at the base itself, which must be aligned
            if self.base % size:
                self.emit("ldr r11, =data_area+%d" % (DATA_SIZE // 2))
                self.base = DATA_SIZE // 2
                offset = self.address(size, 255)
            self.emit("%s %s, [r11], #%d" % (op, reg(rd), offset))
            self.base += offset
        else:  # register offset, the index register set just before
            index = rng.choice([r for r in FREE if r != rd])
            shift = rng.randrange(3)
            if offset % (1 << shift):
                shift = 0
            self.emit("mov %s, #%d" % (reg(index), abs(offset) >> shift) if abs(offset) >> shift < 256
                      else "ldr %s, =%d" % (reg(index), abs(offset) >> shift))
            sign = "-" if offset < 0 else ""
            self.emit("%s %s, [r11, %s%s, lsl #%d]" % (op, reg(rd), sign, reg(index), shift))
        # A conditional write-back moves r11 only when the condition holds: put it back in step.
        self.fix_base()

    def fix_base(self):
        """After a write-back: r11 back in step when the condition may have failed, and back inside the
        area (where a swap or a block transfer may use it as it is) when it left it."""
        if not 0 <= self.base <= DATA_SIZE - 4:
            self.base = DATA_SIZE // 2
            self.emit("ldr r11, =data_area+%d" % self.base)
        elif self.lines[-1].split()[0][3:5] in CONDS[:-1]:
            self.emit("ldr r11, =data_area+%d" % self.base)

    def halfword_transfer(self):
        rng = self.rng
        kind = rng.choice(["ldrh", "strh", "ldrsh", "ldrsb"])
        size = 1 if kind == "ldrsb" else 2
        offset = self.address(size, 255)
        rd = rng.choice(FREE)
        op = kind[:3] + self.cond() + kind[3:]
        if rng.random() < 0.5:
            self.emit("%s %s, [r11, #%d]" % (op, reg(rd), offset))
        else:
            self.emit("%s %s, [r11, #%d]!" % (op, reg(rd), offset))
            self.base += offset
            self.fix_base()

    def block_transfer(self):
        rng = self.rng
        count = rng.randrange(1, 7)
        registers = sorted(rng.sample(FREE, count))
        mode = rng.choice(["ia", "ib", "da", "db"])
        start = {"ia": 0, "ib": 4, "da": -4 * count + 4, "db": -4 * count}[mode]
        if self.base % 4 or self.base + start < 0 or self.base + start + 4 * count > DATA_SIZE:
            self.emit("ldr r11, =data_area+%d" % (DATA_SIZE // 2))
            self.base = DATA_SIZE // 2
        load = rng.random() < 0.5
        writeback = rng.random() < 0.4
        op = ("ldm" if load else "stm") + self.cond() + mode
        self.emit("%s r11%s, {%s}" % (op, "!" if writeback else "", ", ".join(reg(r) for r in registers)))
        if writeback:
            self.base += 4 * count if mode in ("ia", "ib") else -4 * count
            self.fix_base()

    def swap(self):
        rng = self.rng
        byte = rng.random() < 0.3
        rd, rm = rng.choice(FREE), rng.choice(FREE)
        if self.base % 4:
            self.emit("ldr r11, =data_area+%d" % (DATA_SIZE // 2))
            self.base = DATA_SIZE // 2
        self.emit("swp%s%s %s, %s, [r11]" % (self.cond(), "b" if byte else "", reg(rd), reg(rm)))

    def status(self):
        rng = self.rng
        if rng.random() < 0.5:
            self.emit("mrs%s %s, cpsr" % (self.cond(), reg(rng.choice(FREE))))
        else:
            self.emit("msr%s cpsr_f, #0x%x" % (self.cond(), rng.randrange(16) << 28))

    # The FPA. The emulator keeps each register's type (single, double, extended) and computes in the
    # widest type of the operands; the interpreter computes in its register type and rounds to the
    # instruction's precision. The blocks therefore compute in the extended type, or in single
    # precision for a single result; a result's type is the instruction's precision.
    def fpa_operand(self):
        rng = self.rng
        if rng.random() < 0.15:
            return "#%s" % rng.choice(["0", "1", "2", "3", "4", "5", "0.5", "10"]), None
        f = rng.randrange(8)
        return "f%d" % f, f

    def fpa_data(self):
        rng = self.rng
        fd = rng.randrange(8)
        rounding = rng.choice(ROUNDING)
        monadic = rng.random() < 0.4
        fm_text, fm = self.fpa_operand()
        types = [self.ftype[fm]] if fm is not None else []
        if monadic:
            op = rng.choice(["mvf", "mnf", "abs", "rnd", "sqt"])
            text = "%s, %s" % ("f%d" % fd, fm_text)
        else:
            op = rng.choice(["adf", "muf", "suf", "rsf", "dvf", "rdf", "rmf"])
            fn = rng.randrange(8)
            types.append(self.ftype[fn])
            text = "f%d, f%d, %s" % (fd, fn, fm_text)
        compute = max(types) if types else E
        if compute == E:
            precision = rng.choice([S, D, E, E])
        elif compute == S and op not in ("rmf",):
            precision = S
        else:
            op, precision = ("mvf", D)  # exact: no rounding at all
            text = "f%d, %s" % (fd, fm_text) if fm is not None and self.ftype[fm] == D else "f%d, #1" % fd
        self.emit("%s%s%s%s %s" % (op, self.cond(), PRECISION_SUFFIX[precision], rounding, text))
        if self.lines[-1].split()[0][3:5] in CONDS[:-1] and self.ftype[fd] != precision:
            # A conditional operation leaves the type unknown: make it known again.
            self.emit("mvfe f%d, f%d" % (fd, fd))
            self.ftype[fd] = E
        else:
            self.ftype[fd] = precision

    def guard_nan(self, f):
        """A NaN becomes 0 (the two sides write NaNs differently); the flags of the compare then stay."""
        self.emit("cmfe f%d, f%d" % (f, f))
        self.emit("msreq cpsr_f, #0x60000000")
        self.emit("mvfvs%s f%d, #0" % (PRECISION_SUFFIX[self.ftype[f]], f))

    def fpa_transfer(self):
        rng = self.rng
        kind = rng.randrange(5)
        if kind == 0:  # FLT
            precision = rng.choice([S, D, E])
            f = rng.randrange(8)
            self.emit("flt%s%s%s f%d, %s" % (self.cond(), PRECISION_SUFFIX[precision], rng.choice(ROUNDING), f,
                                            reg(rng.randrange(15))))
            if self.lines[-1].split()[0][3:5] in CONDS[:-1]:
                self.emit("mvfe f%d, f%d" % (f, f))
                precision = E
            self.ftype[f] = precision
        elif kind == 1:  # FIX: the two sides fix a NaN differently
            f = rng.randrange(8)
            self.guard_nan(f)
            self.emit("fix%s%s %s, f%d" % (self.cond(), rng.choice(ROUNDING), reg(rng.choice(FREE)), f))
        elif kind == 2:  # compares; equal sets Z and C here, Z alone in the emulator: make both Z and C
            op = rng.choice(["cmf", "cnf", "cmfe", "cnfe"])
            fm_text, _ = self.fpa_operand()
            self.emit("%s f%d, %s" % (op, rng.randrange(8), fm_text))
            self.emit("msreq cpsr_f, #0x60000000")
        else:  # loads and stores of single and double words in the data area
            precision = rng.choice([S, D])
            size = 4 * (precision + 1)
            if self.base % 4:
                self.emit("ldr r11, =data_area+%d" % (DATA_SIZE // 2))
                self.base = DATA_SIZE // 2
            offset = self.address(4, 1020)
            if offset % 4 or self.base + offset + size > DATA_SIZE:
                offset = -self.base
            f = rng.randrange(8)
            if kind == 3:
                self.emit("ldf%s f%d, [r11, #%d]" % (PRECISION_SUFFIX[precision], f, offset))
                self.ftype[f] = precision
            else:
                # Stores only of values that the store's precision holds exactly.
                if self.ftype[f] > precision:
                    self.emit("mvf%s f%d, f%d" % (PRECISION_SUFFIX[precision], f, f))
                    self.ftype[f] = precision
                self.guard_nan(f)
                self.emit("stf%s f%d, [r11, #%d]" % (PRECISION_SUFFIX[precision], f, offset))

    def generate(self):
        rng = self.rng
        s = self.seed
        regs = [random_word(rng) for _ in range(15)]
        flags = rng.randrange(16) << 28
        doubles = [random_double(rng) for _ in range(8)]
        data = [random_word(rng) for _ in range(DATA_SIZE // 4)]
        lines = ["block_%d:" % s]
        self.lines = lines
        # The data area, copied from the block's image four words at a time.
        self.emit("ldr r0, =data_%d" % s)
        self.emit("ldr r1, =data_area")
        self.emit("mov r2, #%d" % (DATA_SIZE // 16))
        lines.append("1:")
        self.emit("ldmia r0!, {r3-r6}")
        self.emit("stmia r1!, {r3-r6}")
        self.emit("subs r2, r2, #1")
        self.emit("bne 1b")
        self.emit("ldr r0, =fregs_%d" % s)
        for f in range(8):
            self.emit("ldfd f%d, [r0, #%d]" % (f, 8 * f))
            self.emit("mvfe f%d, f%d" % (f, f))
        self.emit("msr cpsr_f, #0x%x" % flags)
        self.emit("ldr r0, =regs_%d" % s)
        self.emit("ldmia r0, {r0-r14}")
        self.emit("ldr r11, =data_area+%d" % self.base)
        for _ in range(rng.randrange(20, 60)):
            choice = rng.random()
            if choice < 0.35:
                self.data_processing()
            elif choice < 0.45:
                self.multiply()
            elif choice < 0.55:
                self.single_transfer()
            elif choice < 0.62:
                self.halfword_transfer()
            elif choice < 0.69:
                self.block_transfer()
            elif choice < 0.72:
                self.swap()
            elif choice < 0.76:
                self.status()
            elif choice < 0.90:
                self.fpa_data()
            else:
                self.fpa_transfer()
        # The result block: r0 through the scratch word after the data area (r11 points into the area).
        self.emit("str r0, [r11, #%d]" % (SCRATCH - self.base))
        self.emit("ldr r0, =result")
        self.emit("stmib r0, {r1-r14}")
        self.emit("mrs r1, cpsr")
        self.emit("str r1, [r0, #60]")
        self.emit("ldr r1, [r11, #%d]" % (SCRATCH - self.base))
        self.emit("str r1, [r0]")
        for f in range(8):
            self.emit("stfe f%d, [r0, #%d]" % (f, 64 + 12 * f))
        self.emit("bl write_block")
        self.emit("b block_%d_end" % s)
        self.emit(".ltorg")
        lines.append("block_%d_end:" % s)
        data_lines = ["regs_%d: .word %s" % (s, ", ".join("0x%08x" % w for w in regs)),
                      "fregs_%d: .word %s" % (s, ", ".join("0x%08x, 0x%08x" % struct.unpack(">II", struct.pack(">d", d))
                                                           for d in doubles)),
                      "data_%d: .word %s" % (s, ", ".join("0x%08x" % w for w in data))]
        return lines, data_lines


def main():
    first, count, output = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    text = ["@ Generated by tools/arm-programs/generate.py %d %d: do not edit." % (first, count),
            "\t.text", "\t.global _start", "_start:"]
    data = ["\t.data", "\t.align 3"]
    for seed in range(first, first + count):
        lines, data_lines = Block(seed).generate()
        text += lines
        data += data_lines
    text += ["\tmov r0, #0", "\tmov r7, #1", "\tsvc #0",
             "@ Writes the result block and the data area to standard output.",
             "write_block:",
             "\tmov r0, #1", "\tldr r1, =result", "\tmov r2, #%d" % (4 * RESULT_WORDS), "\tmov r7, #4", "\tsvc #0",
             "\tmov r0, #1", "\tldr r1, =data_area", "\tmov r2, #%d" % DATA_SIZE, "\tmov r7, #4", "\tsvc #0",
             "\tmov pc, lr", "\t.ltorg"]
    data += ["\t.align 4", "result: .space %d" % (4 * RESULT_WORDS),
             "data_area: .space %d" % (DATA_SIZE + 16)]
    with open(output, "w") as f:
        f.write("\n".join(text + data) + "\n")


if __name__ == "__main__":
    main()
