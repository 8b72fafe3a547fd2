/* Linux plug-ins: the resource area and the identity note in one read-only loadable
   segment of their own, the last one of the module, so that `quillora pack` can give a
   template a new area and identity by rewriting that segment alone
   (plugin_format/elf_plugin.h). Following the zero-filled .bss, the segment starts a
   new PT_LOAD; the area comes first, at an address that no rewrite moves. */
SECTIONS
{
  .quillora.resource_area ALIGN(CONSTANT(MAXPAGESIZE)) : { KEEP(*(.quillora.resource_area)) }
  .note.quillora.identity : ALIGN(4) { KEEP(*(.note.quillora.identity)) }
}
INSERT AFTER .bss;
