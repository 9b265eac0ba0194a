import type { LauncherNews } from '../types';
import { formatDateTime } from './format';

export interface NewsPanelProps {
  news: LauncherNews[];
  unavailable: boolean;
}

const NEWS_SHOWN = 4;

export function NewsPanel({ news, unavailable }: NewsPanelProps) {
  return (
    <section className="news-section" aria-labelledby="news-title" data-testid="news-panel">
      <div className="section-heading">
        <p className="eyebrow">Comunidade</p>
        <h2 id="news-title">Notícias</h2>
      </div>
      {unavailable && <p className="empty-text">Notícias locais indisponíveis agora.</p>}
      {!unavailable && news.length === 0 && <p className="empty-text">Sem notícias locais no momento.</p>}
      {news.slice(0, NEWS_SHOWN).map((item) => (
        <article className="news-item" key={item.id}>
          <time dateTime={item.published_at_utc}>{formatDateTime(item.published_at_utc)}</time>
          <h3>{item.title}</h3>
          <p>{item.summary}</p>
        </article>
      ))}
    </section>
  );
}
