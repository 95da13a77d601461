/* The code the dynamic loader runs first (.init, .fini) goes before the program's text, next
   to the start-up functions, instead of after all of it: otherwise starting the program maps
   the last block of the text for these few bytes alone. */
SECTIONS {
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
} INSERT BEFORE .text;
