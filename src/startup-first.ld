/* The code the dynamic loader runs first (.init, .fini) goes before the program's text, next
   to the start-up functions, instead of after all of it: otherwise starting the program maps
   the last block of the text for these few bytes alone. */
SECTIONS {
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
} INSERT BEFORE .text;

/* The sound clips, read only when a sound plays, go behind the exception tables at the end of
   the read-only data: among the constants that start-up reads they would have the kernel map
   their blocks of the file as well. */
SECTIONS {
  .rodata.seldom : { *(.rodata.seldom) }
} INSERT AFTER .eh_frame;
