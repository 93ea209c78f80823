#pragma once
// How a page process's files are confined, as its program tells the application: the zygote
// sends it with every page process it makes, and the application writes it in its log each time
// it starts the page program.

#include <cstdint>
#include <string>

struct PageConfinement {
    // Landlock's version on a kernel that has none.
    static constexpr int noLandlock = 0;

    bool ownRoot = false;       // a root of its own, where nothing but what drawing reads exists
    int landlock = noLandlock;  // Landlock's version in force
    // Neither: it opens no file after its warm-up but the fonts opened then.
    bool none() const { return !ownRoot && landlock == noLandlock; }

    // One 32-bit word: bit 0 the own root, bits 8-15 Landlock's version.
    std::uint32_t word() const {
        const auto version = static_cast<std::uint32_t>(landlock < 0 ? 0 : landlock > 255 ? 255
                                                                                       : landlock);
        return (ownRoot ? 1u : 0u) | version << 8;
    }
    static PageConfinement fromWord(std::uint32_t word) {
        PageConfinement c;
        c.ownRoot = (word & 1u) != 0;
        c.landlock = static_cast<int>((word >> 8) & 0xFFu);
        return c;
    }

    std::string sentence() const {
        const std::string reads =
            "El proceso de páginas solo puede leer las fuentes y su configuración: ";
        const std::string version = "Landlock (versión " + std::to_string(landlock) + ")";
        if (ownRoot && landlock != noLandlock)
            return reads + "tiene una raíz propia y " + version + ".";
        if (ownRoot) return reads + "tiene una raíz propia (el núcleo no ofrece Landlock).";
        if (landlock != noLandlock)
            return reads + "lo limita " + version +
                   " (el sistema no le deja tener una raíz propia).";
        return "El núcleo no ofrece Landlock ni deja al proceso de páginas tener una raíz propia: "
               "el proceso no abre ningún archivo tras prepararse y dibuja con las fuentes que "
               "cargó entonces las que no tenga.";
    }
};
