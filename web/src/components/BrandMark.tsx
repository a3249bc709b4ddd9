// The product's mark: a faceted gem in the current text colour.
export function BrandMark({ size = 16 }: { size?: number }) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true" className="brand-mark">
      <path
        fill="currentColor"
        fillRule="evenodd"
        d="M12 1.5 22.5 12 12 22.5 1.5 12Zm0 4.6L6.1 12l5.9 5.9 5.9-5.9Zm0 3.1L14.8 12 12 14.8 9.2 12Z"
      />
    </svg>
  );
}
