/* The test platform ROM: 64 KiB at the top of the address space, executed
   in place; its writable data lives in RAM. */
ENTRY(ResetVector)

RESET16_OFFSET = 0xFC00;    /* ResetEntry16 at 0xFFFFFC00, in the reset segment */

SECTIONS
{
  /* The run directory, filled in by fwemu for each run. */
  . = 0xFFFF0000;
  .directory : { LONG(0) . += 0xFFC; }

  . = 0xFFFF1000;
  .text : { *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  __data_load = .;
  .data 0x00020000 : AT(__data_load) { __data_start = .; *(.data .data.*) . = ALIGN(4); __data_end = .; }
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; }
  /* The stack: 64 KiB below __stack_top, painted before each call into a
     module so that its deepest point can be found afterwards. */
  __stack_bottom = 0x00080000;
  __stack_top = 0x00090000;
  ASSERT(__bss_end <= __stack_bottom, "ROM data and zeroed data overlap the stack")
  ASSERT(__data_load + (__data_end - __data_start) <= 0xFFFFFC00, "ROM code is larger than its 60 KiB")

  .reset16 0xFFFFFC00 : AT(0xFFFFFC00) { *(.reset16) }
  ASSERT(. <= 0xFFFFFF00, "reset code overlaps the fixed pointer slots")
  /* 0xFFFFFF00 to 0xFFFFFFEF: fixed slots; 0xFFFFFF28 holds the address of
     the firmware identification record. */
  .resetvector 0xFFFFFFF0 : AT(0xFFFFFFF0) { *(.resetvector) }
  /* The section ends below 4 GiB: MachineRom.bin stops short of the last
     bytes, which fwemu leaves zero. */

  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
