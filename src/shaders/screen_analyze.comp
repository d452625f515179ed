// Reduces the video-placement id texture (RGBA16UI, see video_placement_code.glsl) into the 512
// screen records of reset_pixel_data.comp. Per texel: red bit 15 marks a video pixel whose
// texture coordinate (green, blue in 1/65535 steps) widens the bounds of record
// 16 x streamer + video, streamer = red bits 4..11, video = red bits 0..3; every bit v of alpha
// counts the pixel once for video v of that streamer (several videos striped over one area each
// see all of its pixels). One thread per texel; a work group gathers its 32 x 32 texels in shared
// records first, so the global records see at most one atomic per record and group.
// USE_MSAA: the texture is multisampled, sample 0 is read.
#define RECORDS 512u
#define STREAMERS 32u
layout(local_size_x = 32, local_size_y = 32) in;

#ifdef USE_MSAA
layout(rgba16ui) uniform readonly uimage2DMS texInput;
#else
layout(rgba16ui) uniform readonly uimage2D texInput;
#endif

layout(std430, binding = 0) buffer Records {
    uint words[2560];
};

shared uint xMin[RECORDS];
shared uint xMax[RECORDS];
shared uint yMin[RECORDS];
shared uint yMax[RECORDS];
shared uint pixelCount[RECORDS];

uvec4 read_texel(ivec2 p) {
#ifdef USE_MSAA
    return imageLoad(texInput, p, 0);
#else
    return imageLoad(texInput, p);
#endif
}

void main() {
    uint local = gl_LocalInvocationIndex;
    if (local < RECORDS) {
        xMin[local] = 0xFFFFFFFFu;
        xMax[local] = 0u;
        yMin[local] = 0xFFFFFFFFu;
        yMax[local] = 0u;
        pixelCount[local] = 0u;
    }
    memoryBarrierShared();
    barrier();

    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (all(lessThan(p, imageSize(texInput)))) {
        uvec4 texel = read_texel(p);
        uint streamer = (texel.r >> 4) & 0xFFu;
        // Streamers past the records' 32 have nowhere to go: their pixels are not counted.
        if (streamer < STREAMERS) {
            if ((texel.r & 0x8000u) != 0u) {
                uint i = 16u * streamer + (texel.r & 0xFu);
                // The bounds only ever move outwards, so a texel inside what the group has seen
                // already cannot change them: skipping its atomics is exact, and spares most
                // texels of a video all four.
                if (texel.g < xMin[i]) atomicMin(xMin[i], texel.g);
                if (texel.g > xMax[i]) atomicMax(xMax[i], texel.g);
                if (texel.b < yMin[i]) atomicMin(yMin[i], texel.b);
                if (texel.b > yMax[i]) atomicMax(yMax[i], texel.b);
            }
            uint mask = texel.a & 0xFFFFu;
            while (mask != 0u) {
                int b = findLSB(mask);
                atomicAdd(pixelCount[16u * streamer + uint(b)], 1u);
                mask &= mask - 1u;
            }
        }
    }
    memoryBarrierShared();
    barrier();

    if (local < RECORDS && (xMin[local] != 0xFFFFFFFFu || pixelCount[local] > 0u)) {
        uint base = local * 5u;
        atomicMin(words[base + 0u], xMin[local]);
        atomicMax(words[base + 1u], xMax[local]);
        atomicMin(words[base + 2u], yMin[local]);
        atomicMax(words[base + 3u], yMax[local]);
        atomicAdd(words[base + 4u], pixelCount[local]);
    }
}
