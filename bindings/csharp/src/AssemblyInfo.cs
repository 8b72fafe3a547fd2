// The assembly's identity; the version comes from the build (Velmara's release version).
using System.Reflection;

[assembly: AssemblyTitle("Velmara.Net")]
[assembly: AssemblyDescription("Animation plug-ins and Velmara's image sets for hosts in C#")]
[assembly: AssemblyProduct("Quillora")]
