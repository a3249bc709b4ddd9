// The icon chooser instances and servers share; icons are square PNG data URLs kept in the records.
import { useRef, useState } from "react";
import { Button } from "../components/controls";
import { TileIcon } from "../components/TileIcon";

export const ICON_SIZE = 128;

const READ_FAILED = "Couldn't read that image.";

/** A centre crop of the image to a square, scaled to ICON_SIZE, as a PNG data URL. */
export async function imageToIcon(file: Blob): Promise<string> {
  const bitmap = await createImageBitmap(file);
  try {
    const side = Math.min(bitmap.width, bitmap.height);
    const canvas = document.createElement("canvas");
    canvas.width = ICON_SIZE;
    canvas.height = ICON_SIZE;
    const context = canvas.getContext("2d");
    if (!context) throw new Error(READ_FAILED);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    const x = (bitmap.width - side) / 2;
    const y = (bitmap.height - side) / 2;
    context.drawImage(bitmap, x, y, side, side, 0, 0, ICON_SIZE, ICON_SIZE);
    return canvas.toDataURL("image/png");
  } finally {
    bitmap.close();
  }
}

interface IconPickerProps {
  id: string;
  icon: string | null | undefined;
  onChange(icon: string | null): void;
}

export function IconPicker({ id, icon, onChange }: IconPickerProps) {
  const input = useRef<HTMLInputElement>(null);
  const [error, setError] = useState<string | null>(null);
  // Counts the user's choices: an image still being read when a newer choice is made is dropped,
  // so the last choice wins however long each takes.
  const choices = useRef(0);

  const choose = async (files: FileList | null, field: HTMLInputElement) => {
    const file = files?.[0];
    // Cleared at once so that choosing the same file again is noticed.
    field.value = "";
    if (!file) return;
    const choice = ++choices.current;
    setError(null);
    try {
      const chosen = await imageToIcon(file);
      if (choice === choices.current) onChange(chosen);
    } catch {
      if (choice === choices.current) setError(READ_FAILED);
    }
  };
  const reset = () => {
    choices.current += 1;
    onChange(null);
  };

  return (
    <div className="icon-picker">
      <TileIcon id={id} image={icon ?? undefined} size={40} />
      <Button size="sm" onClick={() => input.current?.click()}>
        Change
      </Button>
      {icon && (
        <Button size="sm" variant="ghost" onClick={reset}>
          Reset
        </Button>
      )}
      {error && <span className="icon-picker-error">{error}</span>}
      <input
        ref={input}
        type="file"
        hidden
        accept="image/png,image/jpeg,image/webp,image/gif"
        onChange={(event) => void choose(event.currentTarget.files, event.currentTarget)}
      />
    </div>
  );
}
