// The player's face cut out of the skin texture: the 8x8 face at (8, 8) with the hat layer from
// (40, 8) drawn over it, scaled without smoothing.
export function SkinFace({ url, size }: { url: string | null | undefined; size: number }) {
  if (!url) return null;
  const texture = `url("${url.replace(/["\\\n]/g, encodeURIComponent)}")`;
  return (
    <span
      className="skin-face"
      aria-hidden="true"
      style={{
        width: size,
        height: size,
        backgroundImage: `${texture}, ${texture}`,
        backgroundSize: `${size * 8}px auto, ${size * 8}px auto`,
        backgroundPosition: `${-5 * size}px ${-size}px, ${-size}px ${-size}px`,
      }}
    />
  );
}
