import { classNames } from "../../components/classNames";
import { TileIcon } from "../../components/TileIcon";
import { GAME_VERSION, SERVER_CATEGORIES, serverTypes } from "../../store/vocabulary";

interface TypePickerProps {
  value: string;
  onChange(type: string): void;
  disabled?: boolean;
}

/** The server types by category; unavailable types are shown but cannot be chosen. */
export function TypePicker({ value, onChange, disabled = false }: TypePickerProps) {
  return (
    <div className="type-picker">
      {SERVER_CATEGORIES.map((category) => (
        <div key={category} className="type-group">
          <div className="type-group-title">{category}</div>
          <div className="type-grid">
            {serverTypes
              .filter((type) => type.category === category)
              .map((type) => {
                const chosen = type.id === value;
                return (
                  <button
                    key={type.id}
                    type="button"
                    className={classNames("type-card", chosen && "chosen", !type.available && "unavailable")}
                    aria-pressed={chosen}
                    title={type.description}
                    disabled={disabled || !type.available}
                    onClick={() => onChange(type.id)}
                  >
                    <TileIcon id={type.id} size={28} />
                    <span className="type-card-text">
                      <span className="type-card-label">
                        {type.label}
                        {type.available && type.tag && <span className="type-tag">{type.tag}</span>}
                        {!type.available && <span className="type-tag muted">No {GAME_VERSION}</span>}
                      </span>
                      <span className="type-card-description">{type.description}</span>
                    </span>
                  </button>
                );
              })}
          </div>
        </div>
      ))}
    </div>
  );
}
