// Reset vector and mode switch of the test platform ROM.
//
// The processor starts in real mode at 0xFFFFFFF0 with CS based at
// 0xFFFF0000. The 16-bit code loads a flat GDT, enters 32-bit protected
// mode, copies the ROM's initialised data into RAM, clears its zeroed data,
// takes a stack in RAM and calls MachineMain, which never returns.

#define CODE_SELECTOR 0x08
#define DATA_SELECTOR 0x10
#define SEGMENT_BASE  0xFFFF0000

  .section .reset16, "ax"
  .code16
  .globl ResetEntry16
ResetEntry16:
  cli
  cld
  // The 16-bit offset of the GDT descriptor in the reset segment.
  lgdtl %cs:(GdtDescriptor - ResetEntry16 + RESET16_OFFSET)
  movl %cr0, %eax
  orl $1, %eax          // protection enable
  andl $0x9FFFFFFF, %eax  // caches on (CD and NW clear)
  movl %eax, %cr0
  ljmpl $CODE_SELECTOR, $ProtectedEntry32

  .p2align 3
Gdt:
  .quad 0
  .quad 0x00CF9B000000FFFF  // flat 4 GiB code, 32-bit
  .quad 0x00CF93000000FFFF  // flat 4 GiB data
GdtEnd:
GdtDescriptor:
  .word GdtEnd - Gdt - 1
  .long Gdt

  .code32
ProtectedEntry32:
  movw $DATA_SELECTOR, %ax
  movw %ax, %ds
  movw %ax, %es
  movw %ax, %ss
  movw %ax, %fs
  movw %ax, %gs
  movl $__stack_top, %esp
  // Initialised data: from its load address in the ROM to RAM.
  movl $__data_load, %esi
  movl $__data_start, %edi
  movl $__data_end, %ecx
  subl %edi, %ecx
  rep movsb
  // Zeroed data.
  movl $__bss_start, %edi
  movl $__bss_end, %ecx
  subl %edi, %ecx
  xorl %eax, %eax
  rep stosb
  call MachineMain
1:
  hlt
  jmp 1b

  .section .resetvector, "ax"
  .code16
  .globl ResetVector
ResetVector:
  jmp ResetEntry16
  hlt

// ---- exception stubs --------------------------------------------------------
// Each pushes its vector (and a zero where the processor pushes no error
// code) and joins the common path, which hands the frame to
// MachineException. That routine reports the fault and powers off.

  .text
  .code32
.macro EXCEPTION_STUB Vector, HasErrorCode
ExceptionStub\Vector:
  .if \HasErrorCode == 0
  pushl $0
  .endif
  pushl $\Vector
  jmp ExceptionCommon
.endm

  EXCEPTION_STUB 0, 0
  EXCEPTION_STUB 1, 0
  EXCEPTION_STUB 2, 0
  EXCEPTION_STUB 3, 0
  EXCEPTION_STUB 4, 0
  EXCEPTION_STUB 5, 0
  EXCEPTION_STUB 6, 0
  EXCEPTION_STUB 7, 0
  EXCEPTION_STUB 8, 1
  EXCEPTION_STUB 9, 0
  EXCEPTION_STUB 10, 1
  EXCEPTION_STUB 11, 1
  EXCEPTION_STUB 12, 1
  EXCEPTION_STUB 13, 1
  EXCEPTION_STUB 14, 1
  EXCEPTION_STUB 15, 0
  EXCEPTION_STUB 16, 0
  EXCEPTION_STUB 17, 1
  EXCEPTION_STUB 18, 0
  EXCEPTION_STUB 19, 0

ExceptionCommon:
  pushl %esp            // the frame: vector, error code, EIP, CS, EFLAGS
  call MachineException
1:
  hlt
  jmp 1b

  .section .rodata
  .p2align 2
  .globl ExceptionStubs
ExceptionStubs:
  .long ExceptionStub0, ExceptionStub1, ExceptionStub2, ExceptionStub3, ExceptionStub4
  .long ExceptionStub5, ExceptionStub6, ExceptionStub7, ExceptionStub8, ExceptionStub9
  .long ExceptionStub10, ExceptionStub11, ExceptionStub12, ExceptionStub13, ExceptionStub14
  .long ExceptionStub15, ExceptionStub16, ExceptionStub17, ExceptionStub18, ExceptionStub19
